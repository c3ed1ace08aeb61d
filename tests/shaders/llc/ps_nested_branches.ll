; Two nested conditions on u = x / 4 and v = y / 4: a push clause and a predicated inner one.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
entry:
  %x = extractelement <4 x float> %pos, i32 0
  %y = extractelement <4 x float> %pos, i32 1
  %u = fmul float %x, 0.25
  %v = fmul float %y, 0.25
  %c = fcmp ogt float %u, 0.5
  br i1 %c, label %outer, label %join
outer:
  %d = fcmp ogt float %v, 0.5
  br i1 %d, label %inner, label %ojoin
inner:
  %i1 = fmul float %u, %v
  %i2 = fadd float %i1, 0.25
  %i3 = fmul float %i2, %u
  br label %ojoin
ojoin:
  %o = phi float [ %i3, %inner ], [ 0.75, %outer ]
  %o2 = fadd float %o, %v
  br label %join
join:
  %r = phi float [ %o2, %ojoin ], [ 0.125, %entry ]
  %g = phi float [ %u, %ojoin ], [ 0.0, %entry ]
  %w0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %r, i32 0
  %w1 = insertelement <4 x float> %w0, float %g, i32 1
  call void @llvm.r600.store.swizzle(<4 x float> %w1, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
