set(ORVANE_PLATFORM_ROOMS os ipc)
set(platform_os_may_use)
set(platform_ipc_may_use os)
