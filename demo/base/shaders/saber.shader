// The saber blades: each colour's glow, added over what lies behind it a
// little at a time (the glow's sprites overlap), and its bright core line.
gfx/effects/sabers/red_glow
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.3 0.045 0.03 )
	}
}

gfx/effects/sabers/red_line
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 1 0.575 0.55 )
	}
}

gfx/effects/sabers/orange_glow
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.3 0.15 0.03 )
	}
}

gfx/effects/sabers/orange_line
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 1 0.75 0.55 )
	}
}

gfx/effects/sabers/yellow_glow
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.3 0.27 0.03 )
	}
}

gfx/effects/sabers/yellow_line
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 1 0.95 0.55 )
	}
}

gfx/effects/sabers/green_glow
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.045 0.3 0.045 )
	}
}

gfx/effects/sabers/green_line
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.575 1 0.575 )
	}
}

gfx/effects/sabers/blue_glow
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.045 0.105 0.3 )
	}
}

gfx/effects/sabers/blue_line
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.575 0.675 1 )
	}
}

gfx/effects/sabers/purple_glow
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.24 0.045 0.3 )
	}
}

gfx/effects/sabers/purple_line
{
	cull none
	{
		map $whiteimage
		blendFunc GL_ONE GL_ONE
		rgbGen const ( 0.9 0.575 1 )
	}
}
