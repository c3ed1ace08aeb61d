; Two long bodies of an if/else on u < v (u = x / 4, v = y / 4); the back end still
; predicates both, transcendentals included, across more than one clause.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
entry:
  %x = extractelement <4 x float> %pos, i32 0
  %y = extractelement <4 x float> %pos, i32 1
  %u = fmul float %x, 0.25
  %v = fmul float %y, 0.25
  %c = fcmp olt float %u, %v
  br i1 %c, label %then, label %else
then:
  %t1 = call float @llvm.exp2.f32(float %u)
  %t2 = fmul float %t1, %v
  %t3 = call float @llvm.sqrt.f32(float %t2)
  %t4 = fadd float %t3, %u
  %t5 = call float @llvm.log2.f32(float %t4)
  %t6 = fmul float %t5, %t5
  %t7 = fadd float %t6, 0.125
  br label %join
else:
  %e1 = fmul float %u, %u
  %e2 = fadd float %e1, %v
  %e3 = call float @llvm.sqrt.f32(float %e2)
  %e4 = fmul float %e3, 0.5
  %e5 = call float @llvm.exp2.f32(float %e4)
  %e6 = fsub float %e5, 1.0
  %e7 = fmul float %e6, %v
  br label %join
join:
  %r = phi float [ %t7, %then ], [ %e7, %else ]
  %g = phi float [ %t3, %then ], [ %e3, %else ]
  %o0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %r, i32 0
  %o1 = insertelement <4 x float> %o0, float %g, i32 1
  call void @llvm.r600.store.swizzle(<4 x float> %o1, i32 0, i32 0)
  ret void
}
declare float @llvm.exp2.f32(float)
declare float @llvm.log2.f32(float)
declare float @llvm.sqrt.f32(float)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
