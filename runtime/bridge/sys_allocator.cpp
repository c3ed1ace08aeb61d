/*
 * Keeps the list behind a function-local static, so it exists for whichever host static registers
 * first, and later initialises each entry in list order.
 */
#include "bridge/sys_allocator.h"

#include "bridge/services.h"

SysAllocatorBase::SysAllocatorBase() { GetList().push_back(this); }

std::vector<SysAllocatorBase*>& SysAllocatorBase::GetList() {
  static std::vector<SysAllocatorBase*> list;
  return list;
}

void SysAllocatorBase::InitializeAll() {
  for (SysAllocatorBase* instance : GetList()) instance->Initialize();
}

u32 SysAllocatorBase::Allocate(u32 size, u32 alignment) { return lib_bridge::sys_alloc(size, alignment); }
