; A loop over i = 0 .. a + b (a, b from the input, the same in every pixel) whose body
; alternates by the parity of i: halve and add u = x / 4 on even rounds, add 0.125 on odd ones
; (predicated inside the loop).
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
entry:
  %x = extractelement <4 x float> %pos, i32 0
  %u = fmul float %x, 0.25
  %a = extractelement <4 x float> %in, i32 0
  %b = extractelement <4 x float> %in, i32 1
  %ia = fptosi float %a to i32
  %ib = fptosi float %b to i32
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %latch ]
  %s = phi float [ 0.0, %entry ], [ %s2, %latch ]
  %odd = and i32 %i, 1
  %isodd = icmp eq i32 %odd, 1
  br i1 %isodd, label %oddside, label %evenside
oddside:
  %sa = fadd float %s, 0.125
  br label %latch
evenside:
  %sb = fmul float %s, 0.5
  %sb2 = fadd float %sb, %u
  br label %latch
latch:
  %s2 = phi float [ %sa, %oddside ], [ %sb2, %evenside ]
  %i1 = add i32 %i, 1
  %lim = add i32 %ia, %ib
  %more = icmp sle i32 %i1, %lim
  br i1 %more, label %loop, label %done
done:
  %o0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %s2, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %o0, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
