x
alpha
beta
