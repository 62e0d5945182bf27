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

// Room B's ceiling: a sky box of six pictures under three cloud stages that
// drift at their own speeds; the box shows where the clouds are clear. The
// cloud layer's coordinates are angles on a world 65536 units in radius: at a
// height of 512 they change by only 0.0154 across the whole top of the sky
// box, so the stages scale them by 96 (about three puffs of the cloud picture
// from one edge of the top to the other), 192 and 48.
textures/tworooms/sky
{
	surfaceparm sky
	surfaceparm noimpact
	surfaceparm nomarks
	skyParms textures/tworooms/skybox 512 -
	{
		map textures/tworooms/clouds.tga
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		tcMod scale 96 96
		tcMod scroll 0.02 0.01
	}
	{
		map textures/tworooms/clouds.tga
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		tcMod scale 192 192
		tcMod scroll -0.01 0.015
	}
	{
		map textures/tworooms/clouds.tga
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.15 0.15 0.15 )
		tcMod scale 48 48
		tcMod scroll 0.005 -0.005
	}
}

// Grass on the tiles of a low bed: blades of the grass picture stand on its
// top, sway idly and bend with the wind.
textures/tworooms/grass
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
	{
		map textures/tworooms/grass.tga
		surfaceSprites vertical 6 14 6 600
		ssWind 0.4
		ssVariance 0.5 0.5
		alphaFunc GE128
		depthWrite
	}
}

// The outside brush of room B: never drawn, it only marks the weather.
textures/tworooms/outside
{
	surfaceparm nodraw
	surfaceparm nonsolid
	surfaceparm outside
	surfaceparm trans
}

// The marks the test game puts on room A's north wall.
textures/tworooms/mark
{
	polygonOffset
	{
		map projectionShadow.tga
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		rgbGen identity
	}
}
