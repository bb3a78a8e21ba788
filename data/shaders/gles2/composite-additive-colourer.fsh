precision mediump float;

#include "2d-common.glsl"

uniform sampler2D BASEMAP;
uniform vec4 BLEND_COLOR;

varying vec2 texCoord;

// Tinted to the colour, then lightened by it.
void main()
{
	vec4 c = texture2D(BASEMAP, texCoord);
	float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
	vec3 tinted = grey * BLEND_COLOR.rgb + BLEND_COLOR.rgb * 0.5;
	gl_FragColor = vec4(min(tinted, vec3(1.0)), c.a * BLEND_COLOR.a * ALPHA_FACTOR);
}
