namespace dialclock {}  // namespace dialclock
