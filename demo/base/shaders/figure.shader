// The demo figure's two flat colours: its head and hands, and its clothes.
models/players/figure/skin
{
	{
		map $whiteimage
		rgbGen const ( 0.85 0.65 0.5 )
	}
}

models/players/figure/cloth
{
	{
		map $whiteimage
		rgbGen const ( 0.2 0.35 0.6 )
	}
}
