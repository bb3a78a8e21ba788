precision mediump float;

#include "2d-common.glsl"

varying vec4 color;

void main()
{
	float grey = dot(color.rgb, vec3(0.299, 0.587, 0.114));
	gl_FragColor = vec4(mix(vec3(grey), color.rgb, COLOR_SATURATION), color.a * ALPHA_FACTOR);
}
