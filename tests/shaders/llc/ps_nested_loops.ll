; Two nested loops with breaks, their trip counts from the input (the same in every pixel):
; for i in 0 .. a, the inner loop adds u * j for j up to b (at most five rounds); then 1/8.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
entry:
  %x = extractelement <4 x float> %pos, i32 0
  %u = fmul float %x, 0.25
  %a = extractelement <4 x float> %in, i32 0
  %b = extractelement <4 x float> %in, i32 1
  %ia = fptosi float %a to i32
  %ib = fptosi float %b to i32
  br label %outer
outer:
  %i = phi i32 [ 0, %entry ], [ %i1, %olatch ]
  %acc = phi float [ 0.0, %entry ], [ %acc2, %olatch ]
  br label %inner
inner:
  %j = phi i32 [ 0, %outer ], [ %j1, %icont ]
  %s = phi float [ %acc, %outer ], [ %s1, %icont ]
  %jf = sitofp i32 %j to float
  %uj = fmul float %u, %jf
  %s1 = fadd float %s, %uj
  %stop = icmp sge i32 %j, %ib
  br i1 %stop, label %olatch0, label %icont
icont:
  %j1 = add i32 %j, 1
  %jl = icmp slt i32 %j1, 5
  br i1 %jl, label %inner, label %olatch0
olatch0:
  %accp = phi float [ %s1, %inner ], [ %s1, %icont ]
  br label %olatch
olatch:
  %acc2 = fadd float %accp, 0.125
  %i1 = add i32 %i, 1
  %il = icmp sle i32 %i1, %ia
  br i1 %il, label %outer, label %done
done:
  %r = fmul float %acc2, 0.125
  %o0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %r, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %o0, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
