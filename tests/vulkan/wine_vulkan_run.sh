#!/usr/bin/env bash
# Runs a Windows Vulkan test program under Wine with lavapipe and the validation layer:
#   wine_vulkan_run.sh <emulator command...> -- <program.exe> [args...]
# Wine's Vulkan passes the calls on to the host's loader, which takes its driver and layers
# from the environment the process starts with (a Windows program cannot change that one),
# so the host's layer is set up here, writing to a log of this run that the program reads
# (KS_VALIDATION_LOG, as a Windows path).
set -euo pipefail
emulator=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do emulator+=("$1"); shift; done
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/ks_wine_vulkan_XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s\n' "khronos_validation.report_flags = error" \
  "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG" \
  "khronos_validation.log_filename = $work/validation.txt" >"$work/vk_layer_settings.txt"
export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
export VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
export VK_LAYER_SETTINGS_PATH=$work/vk_layer_settings.txt
export KS_VALIDATION_LOG="Z:$work/validation.txt"
status=0
"${emulator[@]}" "$@" || status=$?
exit "$status"
