precision mediump float;

#include "2d-common.glsl"

uniform sampler2D BASEMAP;

varying vec2 texCoord;
varying vec4 color;

// The sprite's shape in the vertex colour.
void main()
{
	float a = texture2D(BASEMAP, texCoord).a;
	gl_FragColor = vec4(color.rgb, a * color.a * ALPHA_FACTOR);
}
