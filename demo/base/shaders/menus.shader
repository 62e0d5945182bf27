// The menus' pictures with a transparent surround: the cursor and the
// crosshair; both take the colour that the drawing sets.
menu/new/cursor
{
	nopicmip
	nomipmaps
	{
		map menu/new/cursor
		rgbGen vertex
		alphaGen vertex
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
	}
}

menu/new/crosshairb
{
	nopicmip
	nomipmaps
	{
		map menu/new/crosshairb
		rgbGen vertex
		alphaGen vertex
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
	}
}
