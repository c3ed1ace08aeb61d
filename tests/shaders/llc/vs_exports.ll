; A vertex program: R0 holds the vertex index, R1 attribute 0 = (column, row, r, g). The
; position puts a point on that pixel's centre; parameter 0 carries colours computed here.
define amdgpu_vs void @main(<4 x float> inreg %r0, <4 x float> inreg %a) {
  %col = extractelement <4 x float> %a, i32 0
  %row = extractelement <4 x float> %a, i32 1
  %cx = fadd float %col, 0.5
  %cy = fadd float %row, 0.5
  %nx = fmul float %cx, 0.5
  %ny = fmul float %cy, 0.5
  %px = fsub float %nx, 1.0
  %py = fsub float %ny, 1.0
  %p0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %px, i32 0
  %p1 = insertelement <4 x float> %p0, float %py, i32 1
  %r = extractelement <4 x float> %a, i32 2
  %g = extractelement <4 x float> %a, i32 3
  %rh = fmul float %r, 0.5
  %gq = fadd float %g, 0.25
  %vbits = extractelement <4 x float> %r0, i32 0
  %vi = bitcast float %vbits to i32
  %vf = sitofp i32 %vi to float
  %vb = fmul float %vf, 0.125
  %c0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %rh, i32 0
  %c1 = insertelement <4 x float> %c0, float %gq, i32 1
  %c2 = insertelement <4 x float> %c1, float %vb, i32 2
  call void @llvm.r600.store.swizzle(<4 x float> %p1, i32 60, i32 1)
  call void @llvm.r600.store.swizzle(<4 x float> %c2, i32 0, i32 2)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
