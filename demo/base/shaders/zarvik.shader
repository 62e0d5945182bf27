// The engine's own shaders. In 2-D: the console's background and plain white
// for filled rectangles and lines; both take the colour that the drawing sets.
console
{
	nopicmip
	nomipmaps
	{
		map gfx/2d/console
		rgbGen vertex
		alphaGen vertex
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
	}
}

white
{
	{
		map $whiteimage
		rgbGen vertex
		alphaGen vertex
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
	}
}

// The projection shadow ("cg_shadows" 3): the model flattened onto its shadow
// plane along the light, black at half alpha like the stencil shadows'
// darkening, just in front of the floor it lies on.
projectionShadow
{
	polygonOffset
	deformVertexes projectionShadow
	{
		map $whiteimage
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		rgbGen const ( 0 0 0 )
		alphaGen const 0.5
	}
}

// The sun, which the renderer looks up at every start; no sun is drawn, so
// plain white added to what is behind it.
sun
{
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen vertex
	}
}

// The markers of "r_debuglight": the light's direction as an arrow and a
// line, and its ambient weight as a sprite.
gfx/misc/debugArrow
{
	nopicmip
	{
		map $whiteimage
		rgbGen const ( 1 0.9 0.2 )
	}
}

gfx/misc/debugAmbient
{
	nopicmip
	{
		map $whiteimage
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		rgbGen const ( 0.3 0.6 1 )
		alphaGen const 0.5
	}
}
