# The check's search for the terminal's sixel image in a window dump.
dialclock_test(e2e sixel_image_test dialclock_platform)
