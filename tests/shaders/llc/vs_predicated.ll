; A vertex program with an if/else on attribute 0 = (column, row, r, g): the point goes to that
; pixel; parameter 0 is (r, g, 0.25, 1) where column > row and (g, r * 0.5, 0.75, 1) elsewhere.
define amdgpu_vs void @main(<4 x float> inreg %r0, <4 x float> inreg %a) {
entry:
  %col = extractelement <4 x float> %a, i32 0
  %row = extractelement <4 x float> %a, i32 1
  %r = extractelement <4 x float> %a, i32 2
  %g = extractelement <4 x float> %a, i32 3
  %cx = fadd float %col, 0.5
  %cy = fadd float %row, 0.5
  %nx = fmul float %cx, 0.5
  %ny = fmul float %cy, 0.5
  %px = fsub float %nx, 1.0
  %py = fsub float %ny, 1.0
  %p0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %px, i32 0
  %p1 = insertelement <4 x float> %p0, float %py, i32 1
  %c = fcmp ogt float %col, %row
  br i1 %c, label %above, label %below
above:
  %a0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.25, float 1.0>, float %r, i32 0
  %a1 = insertelement <4 x float> %a0, float %g, i32 1
  br label %join
below:
  %rh = fmul float %r, 0.5
  %b0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.75, float 1.0>, float %g, i32 0
  %b1 = insertelement <4 x float> %b0, float %rh, i32 1
  br label %join
join:
  %colour = phi <4 x float> [ %a1, %above ], [ %b1, %below ]
  call void @llvm.r600.store.swizzle(<4 x float> %p1, i32 60, i32 1)
  call void @llvm.r600.store.swizzle(<4 x float> %colour, i32 0, i32 2)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
