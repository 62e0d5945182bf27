// The demo map's surfaces. Lit surfaces draw their lightmap, then their
// texture multiplied over it (destination colour times source).

textures/tworooms/wall
{
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/tworooms/bricks.tga
		blendFunc GL_DST_COLOR GL_ZERO
		rgbGen identity
	}
}

textures/tworooms/floor
{
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/tworooms/tiles.png
		blendFunc GL_DST_COLOR GL_ZERO
		rgbGen identity
	}
}

// The door: the floor's tiles at half their size.
textures/tworooms/door
{
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/tworooms/tiles.png
		blendFunc GL_DST_COLOR GL_ZERO
		rgbGen identity
		tcMod scale 2 2
	}
}

// The curved wall is seen from both sides: its hollow and the doorway.
textures/tworooms/curve
{
	cull none
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/tworooms/bricks.tga
		blendFunc GL_DST_COLOR GL_ZERO
		rgbGen identity
	}
}

// The pyramid is a triangle soup: the engine lights it by its vertex colours
// in place of the lightmap stage.
textures/tworooms/pyramid
{
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/tworooms/tiles.png
		blendFunc GL_DST_COLOR GL_ZERO
		rgbGen identity
	}
}

// Room B's ceiling: the sky's colour, unlit.
textures/tworooms/sky
{
	surfaceparm sky
	surfaceparm noimpact
	{
		map textures/tworooms/sky.jpg
		rgbGen identity
	}
}
