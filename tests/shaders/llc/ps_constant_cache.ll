; Constants of two buffers through the constant cache: buffer 0 constant 3, buffer 1 constant 20.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %p0 = getelementptr <4 x float>, <4 x float> addrspace(8)* null, i32 3
  %k0 = load <4 x float>, <4 x float> addrspace(8)* %p0
  %p1 = getelementptr <4 x float>, <4 x float> addrspace(9)* null, i32 20
  %k1 = load <4 x float>, <4 x float> addrspace(9)* %p1
  %x = extractelement <4 x float> %pos, i32 0
  %u = fmul float %x, 0.25
  %a = extractelement <4 x float> %k0, i32 2
  %b = extractelement <4 x float> %k1, i32 1
  %ua = fmul float %u, %a
  %r = fadd float %ua, %b
  %s = fadd <4 x float> %k0, %k1
  %o = insertelement <4 x float> %s, float %r, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %o, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
