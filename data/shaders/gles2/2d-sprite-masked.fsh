precision mediump float;

uniform sampler2D BASEMAP;
uniform sampler2D BASEMAP1;
uniform mediump float ALPHA_FACTOR;

varying vec2 imageCoord;
varying vec2 spriteCoord;

// The image where the sprite is opaque.
void main()
{
	vec4 image = texture2D(BASEMAP, imageCoord);
	float shape = texture2D(BASEMAP1, spriteCoord).a;
	gl_FragColor = vec4(image.rgb, image.a * shape * ALPHA_FACTOR);
}
