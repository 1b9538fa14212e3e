// Returns the fixed value 42 to anything that links this library.
int RoadsLibraryAnswer() { return 42; }
