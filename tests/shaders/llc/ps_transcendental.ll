; Transcendental unit instructions on u = x / 4, v = y / 4.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %x = extractelement <4 x float> %pos, i32 0
  %y = extractelement <4 x float> %pos, i32 1
  %u = fmul float %x, 0.25
  %v = fmul float %y, 0.25
  %e = call float @llvm.exp2.f32(float %u)
  %r = fsub float %e, 1.0
  %v1 = fadd float %v, 1.0
  %g = call float @llvm.log2.f32(float %v1)
  %sq = call float @llvm.sqrt.f32(float %u)
  %v3 = fmul float %v, 3.0
  %sn = call float @llvm.sin.f32(float %v3)
  %u2 = fmul float %u, 2.0
  %cs = call float @llvm.cos.f32(float %u2)
  %p = fmul float %sq, %sn
  %c4 = fmul float %cs, 0.25
  %bl = fadd float %p, %c4
  %u1 = fadd float %u, 1.0
  %rc = fdiv float 1.0, %u1
  %rs = call float @llvm.r600.recipsqrt.ieee.f32(float %v1)
  %rs2 = fmul float %rs, 0.5
  %al = fadd float %rc, %rs2
  %o0 = insertelement <4 x float> undef, float %r, i32 0
  %o1 = insertelement <4 x float> %o0, float %g, i32 1
  %o2 = insertelement <4 x float> %o1, float %bl, i32 2
  %o3 = insertelement <4 x float> %o2, float %al, i32 3
  call void @llvm.r600.store.swizzle(<4 x float> %o3, i32 0, i32 0)
  ret void
}
declare float @llvm.exp2.f32(float)
declare float @llvm.log2.f32(float)
declare float @llvm.sqrt.f32(float)
declare float @llvm.sin.f32(float)
declare float @llvm.cos.f32(float)
declare float @llvm.r600.recipsqrt.ieee.f32(float)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
