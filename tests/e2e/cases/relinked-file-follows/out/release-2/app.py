# mine
two = 2
