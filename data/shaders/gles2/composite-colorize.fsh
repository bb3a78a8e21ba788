precision mediump float;

#include "2d-common.glsl"

uniform sampler2D BASEMAP;

varying vec2 texCoord;
varying vec4 color;

// The sprite's brightness tinted to the vertex colour.
void main()
{
	vec4 c = texture2D(BASEMAP, texCoord);
	float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
	gl_FragColor = vec4(grey * color.rgb, c.a * color.a * ALPHA_FACTOR);
}
