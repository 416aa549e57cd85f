// Everything is defined; wire the screens and start.
setupTabs();
setupHome();
setupEditor();
boot();
