#version 100

technique Default
{
	pass P0
	{
		VertexShader = composite-color.vsh;
		PixelShader = 2d-sprite-modulate.fsh;
		EnableCulling = FALSE;
		EnableDepthTest = FALSE;
		EnableDepthMask = FALSE;
		EnableBlending = TRUE;
		BlendFuncSrc = SRC_ALPHA;
		BlendFuncDst = ONE_MINUS_SRC_ALPHA;
	}
}
