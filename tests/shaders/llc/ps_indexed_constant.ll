; A constant read at an index the pixel computes: the back end fetches it through a vertex-fetch
; clause (CF VTX), a control-flow instruction the translator does not support.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %x = extractelement <4 x float> %pos, i32 0
  %i = fptosi float %x to i32
  %p0 = getelementptr <4 x float>, <4 x float> addrspace(8)* null, i32 %i
  %k0 = load <4 x float>, <4 x float> addrspace(8)* %p0
  call void @llvm.r600.store.swizzle(<4 x float> %k0, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
