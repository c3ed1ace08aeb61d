; A texture lookup inside one side of a branch on u < v: a push clause, a predicated clause
; and the fetch clause under the execute mask.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
entry:
  %x = extractelement <4 x float> %pos, i32 0
  %y = extractelement <4 x float> %pos, i32 1
  %u = fmul float %x, 0.25
  %v = fmul float %y, 0.25
  %c = fcmp olt float %u, %v
  br i1 %c, label %then, label %else
then:
  %cv = fmul <4 x float> %pos, <float 0.25, float 0.25, float 0.0, float 0.0>
  %s = call <4 x float> @llvm.r600.tex(<4 x float> %cv, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 1, i32 1, i32 1)
  %sx = extractelement <4 x float> %s, i32 0
  %sy = extractelement <4 x float> %s, i32 1
  %t = fadd float %sx, %sy
  br label %join
else:
  %e = fmul float %u, %v
  br label %join
join:
  %r = phi float [ %t, %then ], [ %e, %else ]
  %o0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %r, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %o0, i32 0, i32 0)
  ret void
}
declare <4 x float> @llvm.r600.tex(<4 x float>, i32, i32, i32, i32, i32, i32, i32, i32, i32)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
