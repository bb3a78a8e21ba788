precision mediump float;

#include "2d-common.glsl"

uniform sampler2D BASEMAP;
uniform vec4 BLEND_COLOR;

varying vec2 texCoord;

// The colour added to the sprite's own, inside its shape.
void main()
{
	vec4 c = texture2D(BASEMAP, texCoord);
	gl_FragColor = vec4(min(c.rgb + BLEND_COLOR.rgb * BLEND_COLOR.a, vec3(1.0)), c.a * ALPHA_FACTOR);
}
