#version 100

technique Default
{
	pass P0
	{
		VertexShader = 2d-sprite.vsh;
		PixelShader = composite-additive.fsh;
		EnableCulling = FALSE;
		EnableDepthTest = FALSE;
		EnableDepthMask = FALSE;
		EnableBlending = TRUE;
		BlendFuncSrc = SRC_ALPHA;
		BlendFuncDst = ONE_MINUS_SRC_ALPHA;
	}
}
