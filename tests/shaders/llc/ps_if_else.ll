; An if/else on u = x / 4 against v = y / 4, small enough for the back end to predicate each
; instruction rather than branch.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
entry:
  %x = extractelement <4 x float> %pos, i32 0
  %y = extractelement <4 x float> %pos, i32 1
  %u = fmul float %x, 0.25
  %v = fmul float %y, 0.25
  %c = fcmp ogt float %u, %v
  br i1 %c, label %then, label %else
then:
  %t = fsub float %v, 1.0
  br label %join
else:
  %e = fmul float %u, 2.0
  br label %join
join:
  %r = phi float [ %t, %then ], [ %e, %else ]
  %o0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %r, i32 0
  %o1 = insertelement <4 x float> %o0, float %u, i32 1
  %o2 = insertelement <4 x float> %o1, float %v, i32 2
  call void @llvm.r600.store.swizzle(<4 x float> %o2, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
