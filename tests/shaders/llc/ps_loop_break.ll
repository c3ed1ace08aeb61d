; A loop that adds 0.125 until the sum reaches u = x / 4 or six rounds have run.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
entry:
  %x = extractelement <4 x float> %pos, i32 0
  %u = fmul float %x, 0.25
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %cont ]
  %s = phi float [ 0.0, %entry ], [ %s1, %cont ]
  %s1 = fadd float %s, 0.125
  %brk = fcmp oge float %s1, %u
  br i1 %brk, label %done, label %cont
cont:
  %i1 = add i32 %i, 1
  %lim = icmp slt i32 %i1, 6
  br i1 %lim, label %loop, label %done
done:
  %r = phi float [ %s1, %loop ], [ %s1, %cont ]
  %n = phi i32 [ %i, %loop ], [ %i1, %cont ]
  %nf = sitofp i32 %n to float
  %g = fmul float %nf, 0.125
  %o0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %r, i32 0
  %o1 = insertelement <4 x float> %o0, float %g, i32 1
  call void @llvm.r600.store.swizzle(<4 x float> %o1, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
