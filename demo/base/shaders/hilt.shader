// The demo saber hilt's one flat colour.
models/weapons/hilt/metal
{
	{
		map $whiteimage
		rgbGen const ( 0.7 0.7 0.75 )
	}
}
