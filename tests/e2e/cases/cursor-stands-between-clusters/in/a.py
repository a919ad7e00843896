s = "café"
t = "café"
u = "é"
v = "xᅡy"
