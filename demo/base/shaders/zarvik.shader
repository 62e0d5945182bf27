// The engine's own 2-D shaders: the console's background and plain white for
// filled rectangles and lines; both take the colour that the drawing sets.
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
