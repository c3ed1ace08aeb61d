#version 450
// A compute stage that does nothing: the pipeline built from it is only made and destroyed.
layout(local_size_x = 1) in;
void main() {}
