# Build-time settings of the product, all in one place.
# The C++ code sees the text settings through the generated header
# VorluneBuildSettings.h (see source/BuildSettings.h.in).

set(VORLUNE_PRODUCT_NAME        "Vorlune")
set(VORLUNE_COMPANY_NAME        "Vorlune Audio")
set(VORLUNE_MANUFACTURER_CODE   "Vrln")   # four characters, at least one upper case
set(VORLUNE_PLUGIN_CODE         "Vrlu")   # four characters, exactly one upper case
set(VORLUNE_BUNDLE_ID           "audio.vorlune.Vorlune")
set(VORLUNE_LV2URI              "https://vorlune.audio/plugins/vorlune")

# The maker's web page: the full address opened from the credits card, and the
# short label shown for it.
set(VORLUNE_WEBSITE_URL         "https://vorlune.audio")
set(VORLUNE_LINK_LABEL          "vorlune.audio")

# Credit texts of the credits card.
set(VORLUNE_NOTICE_TEXT         "\\u00a9 2026 Vorlune Audio")
set(VORLUNE_RIGHTS_TEXT         "All rights reserved.")
