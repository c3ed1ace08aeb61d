; Float arithmetic on the pixel's position: u = x / 4, v = y / 4 (x, y at pixel centres).
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %x = extractelement <4 x float> %pos, i32 0
  %y = extractelement <4 x float> %pos, i32 1
  %a = extractelement <4 x float> %in, i32 0
  %b = extractelement <4 x float> %in, i32 1
  %u = fmul float %x, 0.25
  %v = fmul float %y, 0.25
  ; r = u * a + v
  %ua = fmul float %u, %a
  %r = fadd float %ua, %v
  ; g = max(u, v) - min(u, b)
  %hi = call float @llvm.maxnum.f32(float %u, float %v)
  %lo = call float @llvm.minnum.f32(float %u, float %b)
  %g = fsub float %hi, %lo
  ; bl = u < v ? |u - v| : 1 - u
  %lt = fcmp olt float %u, %v
  %d = fsub float %u, %v
  %ad = call float @llvm.fabs.f32(float %d)
  %nu = fsub float 1.0, %u
  %bl = select i1 %lt, float %ad, float %nu
  ; al = floor(x) * 0.125 + fract-free trunc(v * 3) * 0.0625
  %fx = call float @llvm.floor.f32(float %x)
  %v3 = fmul float %v, 3.0
  %tv = call float @llvm.trunc.f32(float %v3)
  %fa = fmul float %fx, 0.125
  %ta = fmul float %tv, 0.0625
  %al = fadd float %fa, %ta
  %o0 = insertelement <4 x float> undef, float %r, i32 0
  %o1 = insertelement <4 x float> %o0, float %g, i32 1
  %o2 = insertelement <4 x float> %o1, float %bl, i32 2
  %o3 = insertelement <4 x float> %o2, float %al, i32 3
  call void @llvm.r600.store.swizzle(<4 x float> %o3, i32 0, i32 0)
  ret void
}
declare float @llvm.maxnum.f32(float, float)
declare float @llvm.minnum.f32(float, float)
declare float @llvm.fabs.f32(float)
declare float @llvm.floor.f32(float)
declare float @llvm.trunc.f32(float)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
