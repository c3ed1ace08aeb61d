; A dot product of (u, v, 0, 0) with (1, -2, 0.5, 0.25) written by slot x. The test patches
; the program so that every slot writes its own channel with its own clamp and modifier.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %c = fmul <4 x float> %pos, <float 0.25, float 0.25, float 0.0, float 0.0>
  %d = call float @llvm.r600.dot4(<4 x float> %c, <4 x float> <float 1.0, float -2.0, float 0.5, float 0.25>)
  %o0 = insertelement <4 x float> undef, float %d, i32 0
  %o1 = insertelement <4 x float> %o0, float %d, i32 1
  %o2 = insertelement <4 x float> %o1, float %d, i32 2
  %o3 = insertelement <4 x float> %o2, float %d, i32 3
  call void @llvm.r600.store.swizzle(<4 x float> %o3, i32 0, i32 0)
  ret void
}
declare float @llvm.r600.dot4(<4 x float>, <4 x float>)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
