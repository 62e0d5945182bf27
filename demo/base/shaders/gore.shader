// The default gore mark on skeletal models: the burn picture laid over the
// skin just in front of it. A fading mark's vertex colours carry its fade.
gfx/damage/burnmark1
{
	polygonOffset
	{
		clampmap gfx/damage/burnmark1
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		rgbGen identity
	}
}
