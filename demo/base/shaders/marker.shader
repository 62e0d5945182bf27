// The demo marker's flat orange.
models/demo/marker
{
	{
		map $whiteimage
		rgbGen const ( 1 0.55 0.1 )
	}
}
