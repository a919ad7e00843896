alpha
beta
alpha beta
