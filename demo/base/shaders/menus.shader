// The pictures with a transparent surround: the menus' cursor and crosshair,
// and the test game's crosshair over the level; all take the colour that the
// drawing sets, and none is made smaller, so that their thin lines stay sharp.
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

gfx/2d/crosshair
{
	nopicmip
	nomipmaps
	{
		map gfx/2d/crosshair
		rgbGen vertex
		alphaGen vertex
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
	}
}
