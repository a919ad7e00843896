s = "cafXé"
t = "caf"
u = ""
v = "xᅡWy"
