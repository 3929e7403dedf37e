# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made from the same build: cpack -G DEB (in the build
# folder). Library dependencies come from dpkg-shlibdeps; the programs it
# cannot see (the transcoder, the media plugins' GStreamer elements) are named.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trellan)
set(CPACK_PACKAGE_VENDOR "The Trellan developers")
set(CPACK_PACKAGE_CONTACT "The Trellan developers <trellan@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion of a USB looper pedal")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://trellan.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, qt6-gtk-platformtheme, qt6-xdgdesktopportal-platformtheme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Trellan finds a USB looper pedal over USB HID and on its storage volume,
lists its eleven loop banks, previews a loop, imports any audio file into a
bank (converted by ffmpeg), exports, renames and deletes loops and updates
the pedal's firmware. trellanctl does the same without a window.
.
A udev rule gives the user at the local seat access to the pedal. Without
a pedal, trellan --demo tries every feature with a virtual pedal.")
include(CPack)
