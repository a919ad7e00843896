# mine
a = 1
