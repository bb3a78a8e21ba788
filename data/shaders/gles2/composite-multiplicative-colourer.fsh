precision mediump float;

#include "2d-common.glsl"

uniform sampler2D BASEMAP;
uniform vec4 BLEND_COLOR;

varying vec2 texCoord;

void main()
{
	vec4 c = texture2D(BASEMAP, texCoord);
	gl_FragColor = vec4(c.rgb * BLEND_COLOR.rgb, c.a * BLEND_COLOR.a * ALPHA_FACTOR);
}
