// Parameters of batched 2D drawing, declared alike in both stages.
uniform mediump float ALPHA_FACTOR;
uniform mediump float COLOR_SATURATION;
