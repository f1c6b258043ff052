// Keeps corvale_core a valid library while parts are still empty.
