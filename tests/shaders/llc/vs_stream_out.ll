; A vertex program that writes (a.x * 2, a.y + a.z, vertex index, a.w - 1) to stream-out
; buffer 0 and exports a position.
define amdgpu_vs void @main(<4 x float> inreg %r0, <4 x float> inreg %a) {
  %x = extractelement <4 x float> %a, i32 0
  %y = extractelement <4 x float> %a, i32 1
  %z = extractelement <4 x float> %a, i32 2
  %w = extractelement <4 x float> %a, i32 3
  %x2 = fmul float %x, 2.0
  %yz = fadd float %y, %z
  %w1 = fsub float %w, 1.0
  %vbits = extractelement <4 x float> %r0, i32 0
  %vi = bitcast float %vbits to i32
  %vf = sitofp i32 %vi to float
  %s0 = insertelement <4 x float> undef, float %x2, i32 0
  %s1 = insertelement <4 x float> %s0, float %yz, i32 1
  %s2 = insertelement <4 x float> %s1, float %vf, i32 2
  %s3 = insertelement <4 x float> %s2, float %w1, i32 3
  call void @llvm.r600.store.stream.output(<4 x float> %s3, i32 0, i32 0, i32 15)
  call void @llvm.r600.store.swizzle(<4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, i32 60, i32 1)
  ret void
}
declare void @llvm.r600.store.stream.output(<4 x float>, i32, i32, i32)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
