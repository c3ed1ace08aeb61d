; The pixel program of the vertex rows: input 0 becomes colour 0.
define amdgpu_ps void @main(<4 x float> inreg %p) {
  call void @llvm.r600.store.swizzle(<4 x float> %p, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
