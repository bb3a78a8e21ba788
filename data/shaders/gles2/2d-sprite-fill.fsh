precision mediump float;

#include "2d-common.glsl"

uniform sampler2D BASEMAP;

varying vec2 texCoord;
varying vec4 color;

// The sprite modulated by the vertex colour: white draws it as it is.
void main()
{
	vec4 c = texture2D(BASEMAP, texCoord) * color;
	gl_FragColor = vec4(c.rgb, c.a * ALPHA_FACTOR);
}
